#pragma once

#include <tesseract/capi.h>

#include <QString>

namespace capture {

// Tesseract's C interface, loaded the first time recognition needs it rather than when Vireot
// starts: the library and what it pulls in (Leptonica, libcurl, libarchive, image codecs, some
// fifty libraries in all) would otherwise be loaded and relocated before the tray icon shows,
// for a feature used only while monitoring. Recognition threads load it while the first engine
// loads, which happens when monitoring starts, so no trigger waits for it.
struct TesseractLibrary
{
    decltype(&TessBaseAPICreate) create;
    decltype(&TessBaseAPIDelete) destroy;
    decltype(&TessBaseAPISetVariable) setVariable;
    decltype(&TessBaseAPIInit4) init;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode;
    decltype(&TessBaseAPISetImage) setImage;
    decltype(&TessBaseAPIRecognize) recognize;
    decltype(&TessBaseAPIGetIterator) iterator;
    decltype(&TessBaseAPIClear) clear;
    decltype(&TessResultIteratorGetPageIteratorConst) pageIterator;
    decltype(&TessPageIteratorBoundingBox) boundingBox;
    decltype(&TessResultIteratorGetUTF8Text) text;
    decltype(&TessResultIteratorNext) next;
    decltype(&TessResultIteratorDelete) deleteIterator;
    decltype(&TessDeleteText) deleteText;
};

// The library, loaded on the first call (from any thread; later calls wait for the first), or
// null with *error saying why it cannot be had. It is never unloaded.
const TesseractLibrary *tesseractLibrary(QString *error);

} // namespace capture
