/*
 * Takes a conversion from two file names to one closing message. The source is checked first, then
 * the target, then consent to overwrite, and only then does RestoreMenuData run.
 */
#include "ConvertFlow.h"

#include "Res.h"

#include "rtl/Platform.h"

namespace {

// A file, not a folder, is there.
bool IsFile(const WideString& name)
{
    const int32_t attr = Platform::FileGetAttr(name);
    return attr != -1 && (attr & Platform::faDirectory) == 0;
}

} // namespace

bool RunConvert(const WideString& source, const WideString& target, const TConvertSteps& steps)
{
    if (!IsFile(source)) {
        steps.ShowError(FormatMessageText(SCannotOpenSource, source));
        steps.FocusSource();
        return false;
    }
    if (target.empty() || !steps.IsValidFilePath(target)) {
        steps.ShowError(SInvalidTarget);
        steps.FocusTarget();
        return false;
    }
    // A folder at the target name raises no question here; RestoreMenuData turns it down with
    // crCannotCreateTarget.
    if (IsFile(target) && !steps.AskYesNo(FormatMessageText(SOverwriteQuery, target)))
        return false;

    const TConvertResult result = RestoreMenuData(source, target);
    if (result != TConvertResult::crConverted) {
        steps.ShowError(ConvertResultText(result, source, target));
        return false;
    }
    steps.ShowInformation(SConverted);
    return true;
}
