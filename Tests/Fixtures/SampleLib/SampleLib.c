/* SampleLib: a tiny outside library for the loader's tests; the archive carries it
   as a library file, and the test loads the written copy and calls it. */
int QvSampleAnswer(void) {
    return 42;
}
