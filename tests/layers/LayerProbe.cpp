// Compiled by the layer checks with the include roots of one layer: includes the one header given.
#include NACRE_PROBE_HEADER
