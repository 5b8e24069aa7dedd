// The workbench's HTTP side: the page's files and the JSON API on cpp-httplib,
// with bounded requests and JSON answers for every error.
//
// Threads: httplib runs each request on a thread of its pool; the handlers only
// call the Workbench, which serialises them.
#ifndef WORKBENCH_SERVER_H
#define WORKBENCH_SERVER_H

#include <cstddef>

namespace httplib {
class Server;
}

namespace workbench {

class Workbench;

// Largest request body the API takes (413 beyond it).
const size_t kMaxBodyBytes = 16 * 1024;

// Sets the routes, limits and error answers of p_objServer for p_objWorkbench.
void setUpServer(httplib::Server& p_objServer, Workbench& p_objWorkbench);

}  // namespace workbench

#endif
