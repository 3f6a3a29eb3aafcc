/* A library without the sharing plug-in's exports. */
int SomethingElse(void) { return 0; }
