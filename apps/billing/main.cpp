// billing: the invoicing program.
#include "apps/billing/gamain.h"

int main(int argc, char** argv) { return rt::ga_main(argc, argv); }
