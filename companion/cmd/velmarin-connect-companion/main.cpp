#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "velmarin-connect-companion: not yet wired\n");
  return 1;
}
