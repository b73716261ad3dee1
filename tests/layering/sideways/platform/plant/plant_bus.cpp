// The plant link knows no widget: the layering check must refuse this.
#include "platform/gui/application.h"
