// Every class of libpostlet, for the module's class table and for make_objects.cpp.
#pragma once

#include "diagnostic_msg.h"
#include "filter_collection.h"
#include "generic_filter.h"
#include "msg_manager.h"
#include "msg_param.h"
#include "param_collection.h"
#include "performance_msg.h"
#include "plain_msg.h"
#include "progress_msg.h"
#include "request_msg.h"
#include "typed_filters.h"
