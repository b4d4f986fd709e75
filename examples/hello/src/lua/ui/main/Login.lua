-- The login window's script; packed into the script bundle lua_ui_main as Login.lua.bytes.
local Login = {}

function Login.OnShow(window)
    local title = window.node:Find("Title").sceneObject:GetComponent("Text")
    print("hello: the window says " .. title.text)
end

return Login
