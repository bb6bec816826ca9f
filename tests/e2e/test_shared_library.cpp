// libQivAutoLearn.so as the host loads it: dlopen with immediate binding, the exported functions resolve and
// nothing of the engine is visible.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qiv_auto_learn.h"

namespace {

// Owns the library for one test: the constructor loads it, and the destructor unloads it even when
// an ASSERT leaves the test early. With RTLD_NOW an undefined function fails the load itself,
// giving a null handle that each test checks before any lookup.
struct Library {
    Library() : handle(dlopen(QIV_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library()
    {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    void *handle;
};

TEST(SharedLibrary, LoadsWithImmediateBindingAndResolvesTheHostFunctions)
{
    Library library;
    ASSERT_NE(nullptr, library.handle) << dlerror();
    for (const char *name : {"QivAutoLearnGetInstance", "QivAutoLearnInit", "QivAutolearnSetParameter",
             "QivAutolearnWritePcm", "QivAutolearnProcess", "QivAutolearnGetInfo", "QivAutolearnRelease",
             "_ZN6Tavrin3Qiv18QivAutoLearnEngineC1Ev", "_ZN6Tavrin3Qiv18QivAutoLearnEngineD1Ev"}) {
        EXPECT_NE(nullptr, dlsym(library.handle, name)) << name;
    }
    // A lookup through a handle also searches the library's dependencies, so each name must be
    // absent from those too.
    for (const char *name : {"CreateModelWithFileStream", "RunModel", "mt_load_model", "memcpy_s",
             "__android_log_print", "transformToNCHW"}) {
        EXPECT_EQ(nullptr, dlsym(library.handle, name)) << name << " must stay inside the library";
    }
}

TEST(SharedLibrary, CreatesInitialisesAndReleasesAnEngine)
{
    Library library;
    ASSERT_NE(nullptr, library.handle) << dlerror();
    // dlsym returns an untyped pointer, so the compiler cannot check these signatures; they must
    // be kept in step with the exported functions by hand.
    typedef int (*GetInstance)(void **);
    typedef int (*Init)(void *, const std::vector<Tavrin::Qiv::TemplateRecord> &, int, const std::vector<float> &);
    typedef int (*Release)(void *);
    GetInstance getInstance = reinterpret_cast<GetInstance>(dlsym(library.handle, "QivAutoLearnGetInstance"));
    Init init = reinterpret_cast<Init>(dlsym(library.handle, "QivAutoLearnInit"));
    Release release = reinterpret_cast<Release>(dlsym(library.handle, "QivAutolearnRelease"));
    ASSERT_NE(nullptr, getInstance);
    ASSERT_NE(nullptr, init);
    ASSERT_NE(nullptr, release);
    void *engine = nullptr;
    ASSERT_EQ(0, getInstance(&engine));
    ASSERT_NE(nullptr, engine);
    // Both braces become empty vectors, so initialisation must succeed with no templates.
    ASSERT_EQ(0, init(engine, {}, 0, {}));
    EXPECT_EQ(0, release(engine));
}

}  // namespace
