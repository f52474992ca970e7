#include "lib/startup.h"

int main() {
  tessmaren::app::start({.make_backend = tessmaren::shell::make_platform_backend});
}
