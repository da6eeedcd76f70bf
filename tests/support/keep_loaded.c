/* Preloaded into the saver under the sanitizers: libraries stay mapped until
 * the process ends, so LeakSanitizer can still read the GL and platform
 * plugins' globals (and name their frames) instead of reporting what they
 * hold as leaks of an unknown module. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
