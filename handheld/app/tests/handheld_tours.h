// The screen tours of CorvalinSP, one executable for looking at its windows (screenshots):
//   handheld_tour screens SCREEN [WxH]      the program's own screens (app/tests/screen_tour.cpp)
//   handheld_tour alarm-beam SCREEN [WxH]   the alarm and beam screens (beam/tests/alarm_beam_tour.cpp)
//   handheld_tour editor SCREEN [WxH]       the record editor (editor/tests/editor_screen_tour.cpp)
//   handheld_tour form [SCALE] [WxH] [WHAT] the form view (form/tests/form_preview.cpp)
// Each tour gets the arguments after its name (argv[0] is the name).
#pragma once

namespace corvalin::handheld {

int ScreensTour(int argc, char** argv);
int AlarmBeamTour(int argc, char** argv);
int EditorTour(int argc, char** argv);
int FormTour(int argc, char** argv);

}  // namespace corvalin::handheld
