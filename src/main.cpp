#include "lib/startup.h"

int main() {
  return tessmaren::app::start();
}
