// The screen tours of CorvalinSP, one executable for looking at its windows (screenshots):
//   handheld_tour screens SCREEN [WxH]      the program's own screens (app/tests/screen_tour.cpp)
//   handheld_tour alarm-beam SCREEN [WxH]   the alarm and beam screens (beam/tests/alarm_beam_tour.cpp)
//   handheld_tour editor SCREEN [WxH]       the record editor (editor/tests/editor_screen_tour.cpp)
//   handheld_tour form [SCALE] [WxH] [WHAT] the form view (form/tests/handheld_form_preview.cpp)
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace corvalin::handheld {

// What a tour gets (the application exists): its arguments after its name, the screen size its second
// argument names (240x320 when none or unknown), and the root of a scratch device, an empty temporary
// folder with the registry file beside it (CORVALIN_REGISTRY names it).
struct TourSetup {
  QStringList args;
  QSize size;
  std::filesystem::path device;
  QString Arg(int k, const QString& fallback) const { return k < args.size() ? args[k] : fallback; }
};

int ScreensTour(const TourSetup& tour);
int AlarmBeamTour(const TourSetup& tour);
int EditorTour(const TourSetup& tour);
int FormTour(const TourSetup& tour);

}  // namespace corvalin::handheld
