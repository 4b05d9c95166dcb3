#include "scanners/Pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <string>

namespace {

struct CodeFree
{
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree
{
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextFree
{
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// What a thread needs to run a search. Shared by all patterns a thread searches with, so the patterns themselves
// stay read-only and need no lock.
struct ThreadMatchState
{
    ThreadMatchState() : data(pcre2_match_data_create(1, nullptr)), context(pcre2_match_context_create(nullptr))
    {
        if (!data || !context)
            throw std::bad_alloc();
        pcre2_set_match_limit(context.get(), Pattern::kMatchLimit);
        // The interpreter counts its backtracking frames against this one; the JIT code ignores it.
        pcre2_set_depth_limit(context.get(), Pattern::kMatchLimit);
    }

    std::unique_ptr<pcre2_match_data, MatchDataFree> data;
    std::unique_ptr<pcre2_match_context, MatchContextFree> context;
};

ThreadMatchState& threadMatchState()
{
    thread_local ThreadMatchState state;
    return state;
}

std::string errorText(int code)
{
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    return length < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buffer), length);
}

} // namespace

struct Pattern::Compiled
{
    std::unique_ptr<pcre2_code, CodeFree> code;
    bool jit = false;
};

Pattern::Pattern(QByteArrayView pattern, Options options)
{
    uint32_t flags = 0;
    if (options.caseless)
        flags |= PCRE2_CASELESS;
    if (options.dotAll)
        flags |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error,
                                       &errorOffset, nullptr));
    if (!compiled->code)
        throw std::invalid_argument("pattern \"" + std::string(pattern.data(), pattern.size()) + "\" at " +
                                    std::to_string(errorOffset) + ": " + errorText(error));
    compiled->jit = pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE) == 0;
    m_compiled = std::move(compiled);
}

Pattern::Pattern(QByteArrayView pattern) : Pattern(pattern, Options()) {}

Pattern::FindResult Pattern::find(QByteArrayView subject, qsizetype from) const
{
    from = qBound(qsizetype(0), from, subject.size());
    // PCRE2 10.42 wants a pointer even for an empty subject.
    static const char kNothing = 0;
    const char* const bytes = subject.isEmpty() ? &kNothing : subject.data();
    ThreadMatchState& state = threadMatchState();
    const int result = pcre2_match(m_compiled->code.get(), reinterpret_cast<PCRE2_SPTR>(bytes), subject.size(), from,
                                   PCRE2_NOTEMPTY, state.data.get(), state.context.get());
    FindResult found;
    if (result >= 0) {
        const PCRE2_SIZE* const vector = pcre2_get_ovector_pointer(state.data.get());
        found.outcome = FindResult::Outcome::Found;
        found.begin = static_cast<qsizetype>(vector[0]);
        found.end = static_cast<qsizetype>(vector[1]);
    } else if (result != PCRE2_ERROR_NOMATCH) {
        // The match, depth, heap and JIT stack limits, and running out of memory: in each case the search gave up
        // before it knew, which the caller must hear about rather than take for a plain "not there".
        found.outcome = FindResult::Outcome::LimitHit;
    }
    return found;
}

bool Pattern::isJitCompiled() const
{
    return m_compiled->jit;
}
