/* host_module.cpp -- the reference host's module loader: opens the
 * module and binds its hooks to an IOType record. */
#include "host.h"

#include <dlfcn.h>

namespace host {

/* ---- the module ---- */

Module::~Module()
{
    /* The module is never unloaded: its hooks stay in IOType records. */
}

bool Module::Open(const std::string &path, std::string &error)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *e = dlerror();
        error = e != nullptr ? e : "cannot load module";
        return false;
    }
    init_ = reinterpret_cast<decltype(init_)>(dlsym(handle_, "InitModule"));
    version_ = static_cast<LONG *>(dlsym(handle_, "Version"));
    verstring_ = static_cast<CONST_STRPTR *>(dlsym(handle_, "__version"));
    if (init_ == nullptr) {
        error = path + ": no InitModule";
        return false;
    }
    return true;
}

bool Module::Bind(IOType &io, const Interfaces &ifs)
{
    if (init_ == nullptr)
        return false;
    return init_(&io, FunctionTable(), nullptr, ifs.exec, ifs.dos, ifs.utility, ifs.locale,
                 nullptr, nullptr, nullptr, nullptr, 0) != FALSE;
}

} // namespace host
