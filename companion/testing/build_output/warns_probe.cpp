// A real fault the build must keep reporting.
int Answer() {
  int unused = 41;
  return 42;
}
