#pragma once

// The tree-sitter grammars linked into the application and their embedded highlights queries.

#include <tree_sitter/api.h>

#ifdef __cplusplus
#include <string_view>
#include <vector>

extern "C" {
#endif

const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_bash(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_json(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_html(void);
const TSLanguage* tree_sitter_css(void);
const TSLanguage* tree_sitter_regex(void);
const TSLanguage* tree_sitter_embedded_template(void);

#ifdef __cplusplus
}

namespace corvanta::treesitter {

// The highlights query files of a grammar by its configuration name ("CPP"), a base language's query
// first; empty for an unknown name. Joined in order they form the grammar's highlights query.
std::vector<std::string_view> highlightsQueries(std::string_view configurationName);

} // namespace corvanta::treesitter
#endif
