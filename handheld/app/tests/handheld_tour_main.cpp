// handheld_tour TOUR ARGS...: runs one of CorvalinSP's screen tours (handheld_tours.h).
#include <cstdio>
#include <cstring>

#include "handheld_tours.h"

int main(int argc, char** argv) {
  using namespace corvalin::handheld;
  const struct {
    const char* name;
    int (*run)(int, char**);
  } tours[] = {{"screens", ScreensTour}, {"alarm-beam", AlarmBeamTour}, {"editor", EditorTour}, {"form", FormTour}};
  if (argc >= 2)
    for (const auto& tour : tours)
      if (std::strcmp(argv[1], tour.name) == 0) return tour.run(argc - 1, argv + 1);
  std::fprintf(stderr, "usage: %s screens|alarm-beam|editor|form ARGS...\n", argv[0]);
  return 2;
}
