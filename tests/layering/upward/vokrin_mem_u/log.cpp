// A configuration-unit file that reaches up into the panel: the layering check must refuse it.
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/form1.h"
