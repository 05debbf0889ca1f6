// The CJK fallback fonts: the search over the system's fonts (on a worker in
// the application) and the atlas rebuild with the chosen faces (between two
// frames, on the interface thread).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "quorvan2/fonts_cjk.hpp"
#include "uiutils/imgui_ext/font_set.hpp"

namespace {

void BM_CjkFontSearch(benchmark::State& state) {
  for (auto _ : state) {
    auto source = qv::system_font_face_source();
    benchmark::DoNotOptimize(qv::choose_cjk_fonts(*source));
  }
}
BENCHMARK(BM_CjkFontSearch)->Unit(benchmark::kMillisecond);

void BM_AtlasBuild(benchmark::State& state) {
  qv::ui::FontSet fonts;
  if (state.range(0)) {
    auto source = qv::system_font_face_source();
    std::vector<char32_t> points = qv::cjk_code_points();
    auto chosen = qv::choose_cjk_fonts(*source);
    qv::assign_cjk_code_points(*source, chosen, points);
    for (const qv::CjkFont& f : chosen)
      if (!f.code_points.empty()) fonts.add_fallback(f.bytes, f.face_index, f.code_points);
    state.counters["code_points"] = static_cast<double>(points.size());
  }
  for (auto _ : state) {
    ImFontAtlas atlas;
    benchmark::DoNotOptimize(fonts.build(atlas));
    state.counters["atlas_height"] = atlas.TexHeight;
  }
}
BENCHMARK(BM_AtlasBuild)->Arg(0)->Arg(1)->ArgName("cjk")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
