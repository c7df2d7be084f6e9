#include "capture/TesseractLibrary.h"

#include <mutex>

#include <dlfcn.h>

namespace capture {

namespace {

struct Loaded
{
    TesseractLibrary library{};
    bool ok = false;
    QString error;
};

template<typename Function>
bool resolve(void *handle, const char *name, Function &function, QString *missing)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function && missing->isEmpty())
        *missing = QString::fromLatin1(name);
    return function != nullptr;
}

Loaded load()
{
    Loaded loaded;
    void *handle = dlopen(VIREOT_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        loaded.error = QStringLiteral("the text recognition library could not be loaded (is libtesseract5 "
                                      "installed?): ")
            + QString::fromLocal8Bit(why ? why : VIREOT_TESSERACT_LIBRARY);
        return loaded;
    }
    TesseractLibrary &l = loaded.library;
    QString missing;
    resolve(handle, "TessBaseAPICreate", l.create, &missing);
    resolve(handle, "TessBaseAPIDelete", l.destroy, &missing);
    resolve(handle, "TessBaseAPISetVariable", l.setVariable, &missing);
    resolve(handle, "TessBaseAPIInit4", l.init, &missing);
    resolve(handle, "TessBaseAPISetPageSegMode", l.setPageSegMode, &missing);
    resolve(handle, "TessBaseAPISetImage", l.setImage, &missing);
    resolve(handle, "TessBaseAPIRecognize", l.recognize, &missing);
    resolve(handle, "TessBaseAPIGetIterator", l.iterator, &missing);
    resolve(handle, "TessBaseAPIClear", l.clear, &missing);
    resolve(handle, "TessResultIteratorGetPageIteratorConst", l.pageIterator, &missing);
    resolve(handle, "TessPageIteratorBoundingBox", l.boundingBox, &missing);
    resolve(handle, "TessResultIteratorGetUTF8Text", l.text, &missing);
    resolve(handle, "TessResultIteratorNext", l.next, &missing);
    resolve(handle, "TessResultIteratorDelete", l.deleteIterator, &missing);
    resolve(handle, "TessDeleteText", l.deleteText, &missing);
    if (!missing.isEmpty()) {
        // Kept loaded: a library once loaded may have registered its exit handlers.
        loaded.error = QStringLiteral("the text recognition library lacks %1").arg(missing);
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

} // namespace

const TesseractLibrary *tesseractLibrary(QString *error)
{
    static std::once_flag once;
    static Loaded *loaded = nullptr; // never destroyed: engines may outlive static destruction
    std::call_once(once, [] { loaded = new Loaded(load()); });
    if (!loaded->ok) {
        if (error)
            *error = loaded->error;
        return nullptr;
    }
    return &loaded->library;
}

} // namespace capture
