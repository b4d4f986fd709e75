-- The login window's script; packed into the script bundle lua_ui_main as Login.lua.bytes.
local Login = {}

function Login.Start(window)
end

function Login.OnShow(window)
end

return Login
