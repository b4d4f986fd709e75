-- The welcome window's script; packed into the script bundle lua_ui_main as Welcome.lua.bytes.
local Welcome = {}

function Welcome.Start(window)
    local title = window.node:Find("Title").sceneObject:GetComponent("Text")
    print("@NAME@: the window says " .. title.text)
    -- A click plays the sound of the bundle "sound_click", then calls the function.
    local bridge = window:GetComponent("UILuaBehaviour")
    bridge:AddButtonClick(window.node:Find("Play").sceneObject, function(button)
        print("@NAME@: pressed " .. button.name)
        title.text = "Let's go!"
    end)
end

return Welcome
