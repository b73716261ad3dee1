// The configuration unit builds without Qt Widgets: the layering check must refuse this.
#include "platform/gui/message_box.h"
