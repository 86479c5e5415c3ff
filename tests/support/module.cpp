#include "module.h"

#include "host/call_end.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace {

using EntryFunction = void (*)(int, mxArray**, int, const mxArray**);
using VersionFunction = const char* (*)();

void* open_library(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return handle;
}

template <typename F>
void look_up(void* handle, const char* name, F* f)
{
    void* p = handle != nullptr ? dlsym(handle, name) : nullptr;
    if (p == nullptr)
        ADD_FAILURE() << name << " not found";
    *f = reinterpret_cast<F>(p);
}

// Sends file descriptor fd to a temporary file until finish() is called.
class Capture {
public:
    explicit Capture(int fd) : fd_(fd)
    {
        std::fflush(nullptr);
        file_ = std::tmpfile();
        saved_ = dup(fd);
        if (file_ == nullptr || saved_ < 0 || dup2(fileno(file_), fd) < 0)
            ADD_FAILURE() << "cannot redirect file descriptor " << fd;
    }

    std::string finish()
    {
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        std::string text;
        std::rewind(file_);
        char buffer[256];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0)
            text.append(buffer, n);
        std::fclose(file_);
        return text;
    }

private:
    int fd_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

} // namespace

const Host& matlab_host(const std::string& dir)
{
    static std::map<std::string, Host> hosts;
    auto found = hosts.find(dir);
    if (found != hosts.end())
        return found->second;
    Host& h = hosts[dir];
    void* ut = dlopen((dir + "/libut.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (ut == nullptr)
        ADD_FAILURE() << "cannot load " << dir << "/libut.so: " << dlerror();
    void* mx = open_library(dir + "/libmx.so");
    open_library(dir + "/libmex.so");
    look_up(mx, "mxCreateDoubleMatrix_730", &h.create);
    look_up(mx, "mxGetPr", &h.data);
    look_up(mx, "mxGetM", &h.rows);
    look_up(mx, "mxGetN", &h.columns);
    look_up(mx, "mxDestroyArray", &h.destroy);
    look_up(mx, "mxCreateStructMatrix_730", &h.create_struct);
    look_up(mx, "mxSetField_730", &h.set_field);
    look_up(mx, "mxCreateString", &h.create_string);
    look_up(ut, "utSetInterruptPending", &h.set_interrupt_pending);
    return h;
}

Array matrix(const Host& host, std::size_t m, std::size_t n, const std::vector<double>& values)
{
    EXPECT_EQ(values.size(), m * n) << "test data of the wrong size";
    Array a(host.create(m, n, mxREAL), ArrayDeleter{host.destroy});
    double* p = host.data(a.get());
    for (std::size_t i = 0; i < m * n && i < values.size(); i++)
        p[i] = values[i];
    return a;
}

Array struct_of(const Host& host, const std::vector<std::string>& names, std::vector<Array> values)
{
    std::vector<const char*> n;
    for (const std::string& name : names)
        n.push_back(name.c_str());
    Array s(host.create_struct(1, 1, static_cast<int>(n.size()), n.data()), ArrayDeleter{host.destroy});
    for (std::size_t f = 0; f < names.size() && f < values.size(); f++)
        host.set_field(s.get(), 0, n[f], values[f].release());
    return s;
}

Array text(const Host& host, const std::string& text)
{
    return Array(host.create_string(text.c_str()), ArrayDeleter{host.destroy});
}

std::vector<double> values_of(const Host& host, const mxArray* a)
{
    const double* p = host.data(a);
    return std::vector<double>(p, p + host.rows(a) * host.columns(a));
}

Inputs& Inputs::add(Array a)
{
    arrays.push_back(std::move(a));
    return *this;
}

std::vector<const mxArray*> Inputs::pointers() const
{
    std::vector<const mxArray*> p;
    for (const Array& a : arrays)
        p.push_back(a.get());
    return p;
}

Module::Module(const Host& host, const std::string& path) : host_(host), handle_(open_library(path)) {}

void* Module::symbol(const char* name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

const char* Module::version() const
{
    auto version = reinterpret_cast<VersionFunction>(symbol("mexVersion"));
    return version != nullptr ? version() : nullptr;
}

Reply Module::call(int nlhs, const std::vector<const mxArray*>& inputs, Stderr mode) const
{
    Reply reply;
    auto entry = reinterpret_cast<EntryFunction>(symbol("mexFunction"));
    if (entry == nullptr) {
        ADD_FAILURE() << "mexFunction is not exported";
        return reply;
    }
    // A value the entry cannot produce, to tell which slots it wrote.
    static char marker;
    mxArray* const unset = reinterpret_cast<mxArray*>(&marker);
    mxArray* plhs[Reply::kSlots] = {unset, unset, unset, unset};
    std::vector<const mxArray*> prhs = inputs;
    const int nrhs = static_cast<int>(prhs.size());

    if (host_.take_output != nullptr)
        host_.take_output();
    const std::size_t creates_before = host_.create_calls != nullptr ? host_.create_calls() : 0;
    std::unique_ptr<Capture> out(host_.take_output == nullptr ? new Capture(1) : nullptr);
    std::unique_ptr<Capture> err(mode == Stderr::Capture ? new Capture(2) : nullptr);
    try {
        entry(nlhs, plhs, nrhs, prhs.empty() ? nullptr : prhs.data());
    } catch (const Standin_call_end& end) {
        reply.ended = end.how;
        reply.end_identifier = end.identifier;
        reply.end_message = end.message;
    }
    if (err)
        reply.errout = err->finish();
    reply.printed = out ? out->finish() : host_.take_output();
    if (host_.create_calls != nullptr)
        reply.creates = host_.create_calls() - creates_before;
    for (int k = 0; k < Reply::kSlots; k++) {
        reply.set[k] = plhs[k] != unset;
        reply.out[k] = Array(reply.set[k] ? plhs[k] : nullptr, ArrayDeleter{host_.destroy});
    }
    return reply;
}

const Module& loaded_module(const Host& host, const std::string& path)
{
    static std::map<std::string, std::unique_ptr<Module>> modules;
    std::unique_ptr<Module>& m = modules[path];
    if (!m)
        m.reset(new Module(host, path));
    return *m;
}

const Module& fresh_module(const Host& host, const std::string& path)
{
    static std::vector<std::unique_ptr<Module>> modules;
    // Beside the file, where loading code is allowed (a temporary folder
    // may forbid it).
    std::string copy = path + ".XXXXXX";
    std::vector<char> name(copy.begin(), copy.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
        ADD_FAILURE() << "cannot make a file for a copy of " << path;
    else
        close(fd);
    copy = name.data();
    {
        std::ifstream from(path, std::ios::binary);
        std::ofstream to(copy, std::ios::binary | std::ios::trunc);
        to << from.rdbuf();
        if (!from || !to)
            ADD_FAILURE() << "cannot copy " << path << " to " << copy;
    }
    modules.emplace_back(new Module(host, copy));
    // The loaded copy stays mapped.
    unlink(copy.c_str());
    return *modules.back();
}
