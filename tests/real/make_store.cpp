// Writes a shop's store for the tests of the real program: make_store PATH COUNT OPEN.
#include <QCoreApplication>
#include <cstdio>

#include "bench/shop_store.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_store PATH COUNT OPEN\n");
    return 2;
  }
  return writeShopStore(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]))
             ? 0
             : 1;
}
