#include "app/RVQConfig.h"

int main(int argc, char** argv) { return rvq::_Main(argc, argv); }
