// The floor for the shop's start-up: reads a catalogue of the same form from
// products.dat with the standard streams, prints the shop's greeting and the
// first prompt, and ends at the first line read ("exit").
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

struct Record {
  std::string name;
  std::string model;
  float price = 0;
};

int main() {
  std::ifstream catalogue("products.dat");
  std::vector<Record> records;
  Record record;
  while (records.size() < 100 && catalogue >> record.name >> record.model >> record.price) {
    records.push_back(record);
  }
  std::cout << "Welcome to my Web Shop\n"
            << "To exit, type 'exit' as your username\n"
            << "Username > " << std::flush;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
