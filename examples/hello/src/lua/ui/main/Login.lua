-- The login window's script; packed into the script bundle lua_ui_main as Login.lua.bytes.
local Login = {}

function Login.Start(window)
    print("hello: opened the window " .. window.name)
    local title = window.node:Find("Title").sceneObject:GetComponent("Text")
    print("hello: the window says " .. title.text)
    -- A click plays "sound_click" and then calls the function with the button.
    local bridge = window:GetComponent("UILuaBehaviour")
    bridge:AddButtonClick(window.node:Find("Start").sceneObject, function(button)
        print("hello: pressed " .. button.name)
    end)
end

function Login.OnShow(name)
    print("hello: showing " .. name)
end

return Login
