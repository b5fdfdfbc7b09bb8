// Validation messages: known ones are dropped, the rest reach the log and
// standard output, and only validation errors end the run.
#include "core/gfx/Vulkan/gfx_vk_validation.h"

#include "core/utils/option_scope.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Shorthands for the bits that the tests pass to send. Severities are plain ints so that they can
// be OR'ed, as in warning | error, before send casts them.
constexpr auto warning = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
constexpr auto error = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
constexpr VkDebugUtilsMessageTypeFlagsEXT validation = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
constexpr VkDebugUtilsMessageTypeFlagsEXT performance = VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;

// Calls the messenger as a layer would.
VkBool32 send(int severity, VkDebugUtilsMessageTypeFlagsEXT types, const std::string& message,
              const std::vector<VkDebugUtilsObjectNameInfoEXT>& objects = {})
{
    // Only the structure type is set here; every field not filled below stays zero.
    VkDebugUtilsMessengerCallbackDataEXT data{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT};
    data.pMessage = message.c_str();
    data.objectCount = static_cast<std::uint32_t>(objects.size());
    data.pObjects = objects.data();
    // Severity bits OR'ed together are passed as one value of the single-bit type, as the death
    // test needs; the user data is null.
    return gfx_vk_debug_messenger_callback(static_cast<VkDebugUtilsMessageSeverityFlagBitsEXT>(severity), types,
                                           &data, nullptr);
}

TEST(VulkanValidation, KnownMessagesAreDroppedWhateverTheirSeverity)
{
    // Each entry is wrapped below into a validation error text. Even at error severity these
    // messages must be dropped silently, which is why the run survives.
    const char* known[] = {
        "VUID-VkShaderModuleCreateInfo-pCode-01091",          "VUID-vkCmdBindDescriptorSets-pDescriptorSets-00358",
        "VUID-vkCmdBindPipeline-pipeline-06194",              "VUID-vkCmdBindPipeline-pipeline-06195",
        "VUID-vkCmdBindPipeline-pipeline-06196",              "VUID-vkCmdBindPipeline-pipeline-06197",
        "VUID-vkCmdDrawIndexed-None-07848",                   "vkCmdSetCheckpointNV",
        "Resources/bitmaps/world/water/",
    };
    log_capture log;
    // gtest's capture of standard output shows that nothing was printed.
    testing::internal::CaptureStdout();
    for (const char* text : known)
        EXPECT_EQ(send(error, validation, std::string("Validation Error: [ ") + text + " ] object \"x\" ends here"),
                  VK_FALSE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.text(), "");
}

TEST(VulkanValidation, AWarningIsLoggedWithItsObjectsAndTheRunGoesOn)
{
    log_capture log;
    // Each object is a handle and a name. The third one has a null name, which must come out as
    // "(null)".
    std::vector<VkDebugUtilsObjectNameInfoEXT> objects = {
        {VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT, nullptr, VK_OBJECT_TYPE_BUFFER, 0x10, "Vertices"},
        {VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT, nullptr, VK_OBJECT_TYPE_IMAGE, 0x2a, "Main target"},
        {VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT, nullptr, VK_OBJECT_TYPE_DEVICE, 0x3, nullptr},
    };
    testing::internal::CaptureStdout();
    // The callback returns VK_FALSE, so the Vulkan call that triggered the message is not aborted.
    EXPECT_EQ(send(warning, validation, "Buffer is too small", objects), VK_FALSE);
    std::string out = testing::internal::GetCapturedStdout();

    std::string line = "Vulkan (VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, "
                       "VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT): Buffer is too small";
    // The message line, then one line per object: a tab, the handle in hexadecimal and the name;
    // for example 0x10 gives "\t0x10: Vertices". Every line carries the "E/GFX/VK: " prefix.
    EXPECT_EQ(out, "E/GFX/VK: " + line + "\nE/GFX/VK: \t0x10: Vertices\nE/GFX/VK: \t0x2a: Main target\n" +
                       "E/GFX/VK: \t0x3: (null)\n");
    std::string text = log.text();
    // The same lines reach the log. Only the named objects are checked here.
    EXPECT_NE(text.find("E/GFX/VK: " + line + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("E/GFX/VK: \t0x10: Vertices\n"), std::string::npos) << text;
    EXPECT_NE(text.find("E/GFX/VK: \t0x2a: Main target\n"), std::string::npos) << text;
}

// An error of the performance type and, with --gfx_failure_is_an_option set, a validation error
// are both logged without ending the run.
TEST(VulkanValidation, ErrorsOnlyLogWhenPerformanceOrWhenFailureIsAnOption)
{
    log_capture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(send(error, performance, "Slow path taken"), VK_FALSE);
    {
        // The option holds only inside this scope, so that later tests see the default again.
        option_scope options;
        options.set("--gfx_failure_is_an_option");
        EXPECT_EQ(send(error, validation, "Image layout mismatch"), VK_FALSE);
    }
    // The captured output is discarded: the log is what is checked here.
    testing::internal::GetCapturedStdout();
    std::string text = log.text();
    EXPECT_NE(text.find("Vulkan (VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT, "
                        "VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT): Slow path taken"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Image layout mismatch"), std::string::npos) << text;
}

TEST(VulkanValidationDeathTest, AValidationErrorEndsTheRunWithItsTexts)
{
    // Type and severity texts list their bits from low to high, with GENERAL (0x1) before
    // VALIDATION (0x2) and WARNING (0x100) before ERROR (0x1000), joined by "|". The "|" is
    // escaped because the expected text is a regular expression.
    EXPECT_DEATH(send(warning | error, validation | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT, "Bad barrier"),
                 "Encountered Vulkan validation layer error!\n"
                 "VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT\\|VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT\n"
                 "VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT\\|VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT\n"
                 "Bad barrier");
}

// How a message run in a child process ended: the child traced by this
// process as a debugger would trace it, or untraced.
enum class child_end { returned, trapped, no_tracing };

// Sends one message in a forked child and reports how the child ended. A child that asked to be
// traced stops on SIGTRAP instead of dying, and that stop shows up in waitpid's status.
child_end run_in_child(bool traced, bool break_option, int severity, VkDebugUtilsMessageTypeFlagsEXT types)
{
    pid_t child = fork();
    if (child == 0) {
        // A child whose tracing request is refused exits with 2, which the parent reads as
        // no_tracing.
        if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        // failure_is_an_option keeps validation errors from ending the child, so the only thing
        // left to observe is whether it traps.
        option_scope options;
        options.set("--gfx_failure_is_an_option");
        if (break_option)
            options.set("--gfx_break_on_validation_error");
        testing::internal::CaptureStdout(); // keep the child's lines out of the report
        send(severity, types, "Image layout mismatch");
        // _exit leaves without running the parent's gtest teardown in the child.
        _exit(0);
    }
    int status = 0;
    // For a traced child, waitpid also returns when a signal stops the child, not only when the
    // child ends.
    waitpid(child, &status, 0);
    child_end end = child_end::returned;
    // A trap is either a stop on SIGTRAP, when the child is traced, or a death by SIGTRAP, when it
    // is not.
    if ((WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTRAP))
        end = child_end::trapped;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        end = child_end::no_tracing;
    // A stopped child would otherwise stay stopped, so it is killed and waited for again.
    if (WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return end;
}

TEST(VulkanValidation, AnErrorStopsInTheDebuggerOnlyWhenAskedAndOneIsAttached)
{
    // The only cases expected to trap are those that are traced, have the break option set, carry
    // the error severity bit and are of the validation type.
    struct {
        bool traced;
        bool break_option;
        int severity;
        VkDebugUtilsMessageTypeFlagsEXT types;
        bool trapped;
    } cases[] = {
        {true, true, error, validation, true},
        {true, true, warning | error, validation, true},
        {true, false, error, validation, false},
        {false, true, error, validation, false}, // no debugger: the trap would kill the run
        {true, true, warning, validation, false},
        {true, true, error, performance, false},
    };
    for (const auto& c : cases) {
        child_end end = run_in_child(c.traced, c.break_option, c.severity, c.types);
        // GTEST_SKIP returns from the whole test, so no later case is checked on such a system.
        if (end == child_end::no_tracing)
            GTEST_SKIP() << "this system lets no process trace its child";
        // The message prints the case's inputs to identify which one failed.
        EXPECT_EQ(end == child_end::trapped, c.trapped)
            << c.traced << " " << c.break_option << " " << c.severity << " " << c.types;
    }
}

TEST(VulkanValidation, SeverityAndTypeTextsNameEveryBit)
{
    // 0x1011 is VERBOSE (0x1), INFO (0x10) and ERROR (0x1000), named from the lowest bit up.
    EXPECT_EQ(gfx_vk_debug_severity_text(0x1011), "VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT|"
                                                  "VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT|"
                                                  "VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT");
    // 0x2 is no severity bit, so it is reported as unhandled.
    EXPECT_EQ(gfx_vk_debug_severity_text(0x2), "Unhandled VkDebugUtilsMessageSeverityFlagBitsEXT");
    // Zero has no bits to name, so it is written as the flags type with 0.
    EXPECT_EQ(gfx_vk_debug_severity_text(0), "VkDebugUtilsMessageSeverityFlagsEXT(0)");
    // 0x18 is DEVICE_ADDRESS_BINDING (0x8) plus 0x10, which is not a type bit. The known name
    // comes first, then the unhandled text, joined by "|".
    EXPECT_EQ(gfx_vk_debug_type_text(0x18), "VK_DEBUG_UTILS_MESSAGE_TYPE_DEVICE_ADDRESS_BINDING_BIT_EXT|"
                                            "Unhandled VkDebugUtilsMessageTypeFlagBitsEXT");
    EXPECT_EQ(gfx_vk_debug_type_text(0), "VkDebugUtilsMessageTypeFlagsEXT(0)");
}

} // namespace
