#pragma once

// The desk plugin versions that the application's features need, compared with DeskSync::isVersionOlder.
struct PluginGates {
    static constexpr char accepted[] = "0.4.61";     // older is too old to work with
    static constexpr char deskSetup[] = "0.4.124";   // macros, setmacros, retemplate
    static constexpr char scan[] = "0.4.132";        // scanshow, convert
    static constexpr char batch[] = "0.4.139";       // createmany
    static constexpr char songNumbers[] = "0.4.146"; // numbers
    static constexpr char archive[] = "0.4.163";     // archive, unarchive
    static constexpr char updateFrom[] = "0.4.170";  // updateplugin is offered from here ...
    static constexpr char updateBelow[] = "0.9.0";   // ... up to this one
    static constexpr char duplicate[] = "0.9.0";     // duplicate, setupplan
};
