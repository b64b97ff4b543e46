// Routes the uploads of a test program that links the application to the loopback service before anything
// of the program runs, so that no usage event of a test is ever meant for the service's own hosts.
#include "UploadRoute.h"

namespace {

__attribute__((constructor)) void routeAtStart()
{
    uploadroute::routeUploadsToLoopback();
}

} // namespace
