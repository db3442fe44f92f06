// optswap SrcFile [DstFile]: converts between a binary configuration file and
// an option file, in the direction the source's first bytes call for.
#include "program/run.hpp"
#include "program/signals.hpp"

int main(int argc, char** argv) {
    optswap::clean_up_on_termination_signals();
    return optswap::run_optswap(argc, argv);
}
