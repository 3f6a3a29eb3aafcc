// A window part that needs a function no library defines, linked as the program's window part is (every
// name of its own bound when it is loaded): the program refuses it at the start, naming it
// (window_part_test).
extern "C" void CorvalinFunctionNoLibraryHas();

extern "C" __attribute__((visibility("default"))) int CorvalinDesktopWindowMain(int, char**) {
  CorvalinFunctionNoLibraryHas();
  return 0;
}
