#include "cli/cli.h"

int main(int argc, char** argv) { return quorvandel::cli::run(argc, argv); }
