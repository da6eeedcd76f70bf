// Writes XScreenSaver's settings page for Lumitrace (lumitrace.xml) from the
// settings table, so the page offers exactly the values the options dialog
// and `lumitrace --camera ...` know. Each menu's first item emits nothing and
// leaves the choice to the stored settings; the others emit an option.
//
// Usage: lumitrace-xscreensaver-page OUT.xml

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "settings/table.hpp"

namespace {

// Works one character at a time, so the ampersand of a replacement is never escaped again: R&D
// becomes R&amp;D. Apostrophes pass through, which is enough only because the attributes below are
// written in double quotes.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Choice {
  std::string id, label, arg;
};

// Builds one menu, with the stored-settings entry ahead of the choices. Ids go in unescaped, so
// they must hold no XML special characters, and a choice with the id "stored" would clash with the
// first entry.
std::string select(const std::string& id, const std::string& heading,
                   const std::vector<Choice>& choices) {
  std::string out = "  <select id=\"" + id + "\">\n";
  out += "    <option id=\"" + id + "-stored\" _label=\"" + escaped(heading) +
         ": as in Lumitrace's options\"/>\n";
  for (const Choice& c : choices) {
    out += "    <option id=\"" + id + "-" + c.id + "\" _label=\"" +
           escaped(heading + ": " + c.label) + "\"\n            arg-set=\"" + escaped(c.arg) +
           "\"/>\n";
  }
  return out + "  </select>\n\n";
}

std::string page() {
  std::string out = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<!-- Made by lumitrace-xscreensaver-page from the settings table. -->
<screensaver name="lumitrace" _label="Lumitrace">

  <command arg="--root"/>

  <file id="data" _label="Data folder" arg="--data %"/>

)xml";
  // Menus come out in table order. A setting that has no items and whose key is neither shuffle
  // nor captions adds nothing to the page.
  for (const ltr::Setting& setting : ltr::Settings) {
    std::string key(setting.key);
    if (!setting.items.empty()) {
      std::vector<Choice> choices;
      // The item's word serves twice, as id and as argument: key camera with word orbit would give
      // the id camera-orbit and the argument --camera orbit.
      for (const ltr::MenuItem& item : setting.items) {
        choices.push_back({std::string(item.word), std::string(item.title),
                           "--" + key + " " + std::string(item.word)});
      }
      out += select(key, std::string(setting.row), choices);
    } else if (key == "shuffle") {
      // A switch needs a flag for each state, since leaving the flag out already means the stored
      // setting.
      out += select(key, "Order",
                    {{"on", "shuffled", "--shuffle"}, {"off", "the collection's", "--no-shuffle"}});
    } else if (key == "captions") {
      out += select(key, "Captions", {{"on", "on", "--captions"}, {"off", "off", "--no-captions"}});
    }
  }
  out += R"xml(  <number id="maxfps" type="slider" arg="--max-fps %"
          _label="Frame-rate limit" _low-label="1 a second" _high-label="30 (no limit)"
          low="1" high="30" default="30"/>

  <boolean id="reduceMotion" _label="Reduce motion (still camera, no cross-fades)"
           arg-set="--reduce-motion"/>
  <boolean id="showfps" _label="Show frame rate" arg-set="--fps"/>

  <_description>
Recorded chess games grow into sculptures of light. The board is the
ground and time rises upward: every piece leaves a glowing trail that
climbs while it stands, crosses the board when it moves and ends where
it is captured. Games follow one another with a drifting camera,
cross-fades and captions naming the players and the event.

Each menu's first item keeps the choice made in Lumitrace's own options
("lumitrace --configure"), where the collection, a built-in show or a
player's career and imported shows are chosen too. The other items hold
for this screen saver only.

Software rendering costs a core or more at full size: a frame-rate limit
of 10 to 15 saves most of that.
  </_description>
</screensaver>
)xml";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lumitrace-xscreensaver-page OUT.xml\n");
    return 2;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << page();
  // Closing flushes what is still buffered, so a full disk may show up only here. A failed open or
  // write leaves the stream in a failed state too, which lets the one test below cover all three.
  file.close();
  if (!file) {
    std::fprintf(stderr, "lumitrace-xscreensaver-page: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
