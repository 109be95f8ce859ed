#pragma once

// The trend graph's rules as plain functions and classes: the sample store,
// the graph file reader, axes and ticks, and the kept curve drawing.

#include "curvetrace.h"
#include "graphaxes.h"
#include "graphfilereader.h"
#include "graphsamples.h"
