#pragma once
// The GL side of the renderer: the trail program built from the shader file,
// the uniform buffer that carries the frame records, and the execution of a
// recorded pass. Used by LTRGL and LTRCommandBuffer only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class LTRGLDevice;
class LTRCommandBuffer;

struct LTRPipeline {
  LTRGLDevice* device = nullptr;
  std::uint32_t program = 0;
  std::uint32_t uniformBuffer = 0;
  std::uint32_t recordStride = 0;     // bytes between records, a multiple of the UBO alignment
  std::vector<std::uint8_t> staging;  // records of one pass, reused

  // Builds the program from the shader file on `device`, which is current.
  // Empty on failure, with the one line that says why on standard error.
  static std::shared_ptr<LTRPipeline> initWithShader(LTRGLDevice& device,
                                                     const std::filesystem::path& shader);
  ~LTRPipeline();

  // Runs `pass` on the current context: clear, then each draw added on top.
  void run(const LTRCommandBuffer& pass);
};
