// Built only by the layers test: the batch layer's own headers are there, the window's are not,
// because the batch library does not link the window's.
#include "batch/batch_run.h"
#include "ui/form1.h"
