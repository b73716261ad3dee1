// The journal tool builds without Qt Widgets: the layering check must refuse this.
#include "platform/gui/text_label.h"
