// A library under the right name that lacks some of the exports.
extern "C" {
#ifndef FAKE_NOINIT
int InitExporter() { return 0; }
#endif
int BuildXml() { return 0; }
}
