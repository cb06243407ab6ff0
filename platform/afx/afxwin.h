// The framework's umbrella header: what the programs' classes derive from and use.
#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/exception.h"
#include "platform/afx/msgmap.h"
#include "platform/afx/object.h"
#include "platform/afx/winthread.h"
