// The services tests run in the same kind of application as every screen test: one QApplication
// with the application's theme.
#include "tests/ui/test_app.cpp"
