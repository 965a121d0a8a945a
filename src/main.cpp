// Vorn takes no command line: it starts one windowed application and returns its exit code.
#include "app/program.hpp"

int main() { return vorn::run_program(vorn::default_launch_config()); }
