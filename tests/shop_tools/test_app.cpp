// The shop tools tests run in the same application as the shell's: one QApplication with the
// application's theme.
#include "tests/shell/test_app.cpp"
