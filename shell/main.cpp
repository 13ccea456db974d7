#include <cstdio>

int main() {
  std::puts("Please remember to backup your data files ...");
  return 0;
}
