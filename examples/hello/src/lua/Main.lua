-- The hello example's entry script: the shell calls Main once the content is current.
local Login = require("ui/main/Login")

-- The window scripts by window name; each handles the life-cycle events it cares about.
local windows = { Login = Login }

-- Every window reports its life cycle here: "Start" with the window object, then "OnShow",
-- "OnClose" and "OnDestroy" with its name.
function uiFuncCall(event, arg)
    local name = event == "Start" and arg.name or arg
    local window = windows[name]
    local handler = window and window[event]
    if handler then
        handler(arg)
    end
end

function Main()
    print("hello: Main.lua is running, content version " .. AssetManager.instance.versionInfo)
    -- The window's bundle "login" comes with its dependency (the pictures in "common"), into
    -- the second layer.
    UIManager.instance:CreateWindow("Login", 1)
end
