-- The entry script: the shell runs it once the content is current, then calls Main.
local Welcome = require("ui/main/Welcome")

-- The window scripts by window name.
local windows = { Welcome = Welcome }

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
    print("@NAME@: Main is running, content version " .. AssetManager.instance.versionInfo)
    -- Opens the window of the bundle "welcome" (src/bundles/welcome) in the second layer.
    UIManager.instance:CreateWindow("Welcome", 1)
end
