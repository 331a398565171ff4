// The script that the window shell injects. The shell writes its settings, as one object, over
// the name below when it loads the script: the name must stay as it is in the built file.
import { installScriptInterface, type ScriptInterfaceSettings } from "./scriptInterface";

declare const __QUILLMAR_SCRIPT_SETTINGS__: ScriptInterfaceSettings;

installScriptInterface(window as unknown as Parameters<typeof installScriptInterface>[0], __QUILLMAR_SCRIPT_SETTINGS__);
