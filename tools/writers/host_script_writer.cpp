#include "tools/writers/host_script_writer.h"

std::string host_script_text(const std::vector<HostScriptMouse>& events, const std::string& comment) {
  std::string text;
  if (!comment.empty()) text += "# " + comment + "\n";
  for (const HostScriptMouse& e : events) {
    text += std::to_string(e.ms) + " mouse " + std::to_string(e.dx) + " " + std::to_string(e.dy) + " " +
            std::to_string(e.buttons) + "\n";
  }
  return text;
}
