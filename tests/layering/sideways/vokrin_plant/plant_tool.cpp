// The plant tool shares the configuration unit's lower layers, not its globals: the layering
// check must refuse this.
#include "vokrin_mem_u/vokrin_mem_u.h"
